"""The version block as a Windows program reads it: GetFileVersionInfoW and
VerQueryValueW, run under Wine."""
import unittest

import wine_session


class VersionApiTest(unittest.TestCase):
    def test_neutral_unicode_table_holds_the_five_values_and_nothing_else(self):
        result = wine_session.wine(wine_session.TOOLS / "desk_version_reader.exe", wine_session.EXE)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        values = wine_session.key_values(result.stdout)
        self.assertEqual(values.get("signature"), "0xFEEF04BD")
        self.assertEqual(values.get("file_version"), "0.1.0.0")
        self.assertEqual(values.get("product_version"), "0.1.0.0")
        self.assertEqual(values.get("os"), "0x00040004")
        self.assertEqual(values.get("type"), "1")
        self.assertEqual(values.get("translation"), "0x0000/1200")
        strings = {key: value for key, value in values.items() if key.startswith("string.")}
        # Language 0x0000 with code page 1200 finds the table; 0x0409 (the
        # usual English table) finds none.
        self.assertEqual(strings, {
            "string.000004b0.CompanyName": "vorlena",
            "string.000004b0.FileDescription": "Vorlena",
            "string.000004b0.FileVersion": "0.1.0",
            "string.000004b0.ProductName": "Vorlena",
            "string.000004b0.ProductVersion": "0.1.0",
        })


if __name__ == "__main__":
    unittest.main()
