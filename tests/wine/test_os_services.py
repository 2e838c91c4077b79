"""The system services of the entry, run inside Wine: the random source of
the invocation key (Wine 8 has no ProcessPrng, so the BCryptGenRandom
fallback is what runs here) and the context thread's 8 MiB stack."""
import unittest

import wine_session


class OsServicesTest(unittest.TestCase):
    def test_random_source_key_and_context_thread(self):
        result = wine_session.wine(wine_session.TOOLS / "desk_os_services_check.exe")
        values = wine_session.key_values(result.stdout)
        failed = sorted(key for key, value in values.items() if value == "0" and key != "has_process_prng")
        self.assertEqual(result.returncode, 0, f"failed checks: {failed}\n{result.stdout}{result.stderr}")
        self.assertEqual(values.get("ok"), "1")
        if values.get("has_process_prng") == "0":
            self.assertEqual(values.get("system_source"), "BCryptGenRandom")
        self.assertEqual(values.get("thread_stack_reserved"), str(0x800000))


if __name__ == "__main__":
    unittest.main()
