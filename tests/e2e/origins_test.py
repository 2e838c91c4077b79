#!/usr/bin/env python3
"""End-to-end tests of the origin the host judges a page's messages by: the
committed top document's, never a frame's and never the address a pending
navigation is loading.

The test build's --bench-commands grant bench_echo to the service's own
address (127.0.0.1); the same pages are also served at 127.0.0.2, a site no
grant names. Run like e2e_test.py (inside a virtual display, ctest names the
group).
"""
import os
import sys
import time
import unittest
from urllib.parse import quote

from e2e_test import SHELL, ServiceTest, find_windows

REFUSED = {"state": "rejected", "value": "Command bench_echo not allowed by ACL"}


class OriginsTest(ServiceTest):
    def test_a_frame_of_another_site_has_no_channel_to_the_host(self):
        other = self.service.listen_also("127.0.0.2")
        frame = f"http://127.0.0.2:{other}/page/origins.html?mode=frame&csp=block-scheme"
        shell = self.start("origins.html?mode=top&csp=block-scheme&frame=" + quote(frame, safe=""), extra_args=["--bench-commands"])
        top = self.service.wait_report("top")["call"]
        self.assertEqual(top["state"], "resolved", "the top document's own call goes through")
        framed = self.service.wait_report("frame")
        # Before: the frame's call was judged as the top page's and went through.
        self.assertEqual(framed["call"]["state"], "rejected", framed)
        self.assertNotEqual(framed["call"], REFUSED, "never judged at all: the frame has no channel")
        self.assertEqual(framed["channel"], "undefined")
        self.assertEqual(shell.terminate(), 0)

    def leave_for_the_service(self, mode):
        """Opens `mode` on the other site, whose page leaves for an address
        of its own that redirects to a slow page of the service's address:
        from the redirect on, the engine's address is the service's while
        the old page still runs."""
        other = self.service.listen_also("127.0.0.2")

        def slow(handler):
            time.sleep(8)
            handler._send(200, b"<p>the target</p>", "text/html")

        def away(handler):
            handler.send_response(302)
            handler.send_header("Location", f"http://127.0.0.1:{self.service.port}/slow")
            handler.send_header("Content-Length", "0")
            handler.end_headers()

        self.service.routes.update({"/slow": slow, "/away": away})
        return self.start(f"http://127.0.0.2:{other}/page/origins.html?mode={mode}&csp=block-scheme&to=/away",
                          extra_args=["--bench-commands"])

    def test_a_call_during_a_pending_navigation_is_judged_by_the_page_that_made_it(self):
        shell = self.leave_for_the_service("leave")
        # Before: judged as the granted address being loaded, and went through.
        self.assertEqual(self.service.wait_report("pending")["call"], REFUSED)
        self.assertEqual(shell.terminate(), 0)

    def test_a_permission_asked_during_a_pending_navigation_is_denied_without_a_prompt(self):
        shell = self.leave_for_the_service("ask")
        # Before: a prompt named the service's address as the one asking.
        self.assertEqual(self.service.wait_report("asked")["located"], {"state": "rejected", "value": 1})
        self.assertEqual(find_windows(name="Permission request", timeout=1), [])
        self.assertEqual(shell.terminate(), 0)


    def test_each_call_is_judged_by_the_address_its_document_had_when_it_posted(self):
        key_file = self.home.root / "invocation-key"
        self.service.routes["/key"] = lambda handler: handler._send(200, key_file.read_bytes())
        shell = self.start("addresses.html?role=home&csp=block-scheme",
                           extra_args=["--bench-commands", "--key-file", str(key_file)])
        judged = lambda href: {"state": "resolved", "value": href}
        r = self.service.wait_report("home")
        for name in ("first", "again", "pushed", "replaced", "hash"):
            self.assertEqual(r[name]["judged"], judged(r[name]["href"]), name)
        self.assertIn("/page/addresses/replaced?", r["replaced"]["href"])
        burst = r["burst"]
        self.assertEqual(burst["judged"], [judged(burst["before"]), judged(burst["after"])])
        # Whatever the page posts comes after the relay's own token and
        # address: a forged header or triple makes the text no call at all.
        self.assertEqual(r["forged"]["header"], {"state": "pending"})
        self.assertEqual(r["forged"]["triple"], {"state": "pending"})
        self.assertEqual(r["forged"]["empty"], judged(burst["after"]))
        away = self.service.wait_report("away")["seen"]
        self.assertEqual([judged for _, judged in away], [judged(href) for href, _ in away])
        # Given back from the back-forward cache after the other document sent
        # more addresses than the host keeps tokens of.
        restored = self.service.wait_report("restored")
        self.assertEqual(restored["judged"], judged(restored["href"]))
        self.assertEqual(shell.terminate(), 0)

if __name__ == "__main__":
    if not SHELL or not os.environ.get("DISPLAY"):
        sys.exit("needs a display and DESK_E2E_SHELL")
    unittest.main(verbosity=2)
