"""The executable as Windows sees it before running it: subsystem, imports,
icon group, version block and manifest, read back with pefile."""
import os
import struct
import unittest

import pefile

EXE = os.environ["DESK_EXE"]
ICON_FILE = os.environ["DESK_ICON_FILE"]

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
LANG_EN_US = 1033
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"

# Directory order of the icon group: (resource id, pixel size).
ICON_ORDER = [(1, 32), (2, 16), (3, 24), (4, 48), (5, 64), (6, 256)]

VERSION_STRINGS = {
    "CompanyName": "vorlena",
    "FileDescription": "Vorlena",
    "FileVersion": "0.1.0",
    "ProductName": "Vorlena",
    "ProductVersion": "0.1.0",
}

MANIFEST_DEPENDENCY = ('<assemblyIdentity type="win32" name="Microsoft.Windows.Common-Controls" version="6.0.0.0" '
                       'processorArchitecture="*" publicKeyToken="6595b64144ccf1df" language="*" />')


def png_chunks(data):
    chunks, offset = [], len(PNG_SIGNATURE)
    while offset < len(data):
        length, kind = struct.unpack(">I4s", data[offset:offset + 8])
        chunks.append((kind.decode(), data[offset + 8:offset + 8 + length]))
        offset += 12 + length
    return chunks


class PeResourcesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pe = pefile.PE(EXE)
        cls.resources = {}  # (type, id) -> [(language, bytes)]
        for kind in cls.pe.DIRECTORY_ENTRY_RESOURCE.entries:
            for name in kind.directory.entries:
                for language in name.directory.entries:
                    entry = language.data.struct
                    data = cls.pe.get_data(entry.OffsetToData, entry.Size)
                    cls.resources.setdefault((kind.id, name.id), []).append((language.id, data))

    def resource(self, kind, ident):
        found = self.resources.get((kind, ident))
        self.assertIsNotNone(found, f"no resource of type {kind} with id {ident}")
        self.assertEqual([language for language, _ in found], [LANG_EN_US], f"languages of {kind}/{ident}")
        return found[0][1]

    def test_gui_program_that_needs_no_dll_of_its_own(self):
        self.assertEqual(self.pe.OPTIONAL_HEADER.Subsystem, pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"])
        self.assertEqual(self.pe.FILE_HEADER.Machine, pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"])
        imports = {entry.dll.decode().lower() for entry in self.pe.DIRECTORY_ENTRY_IMPORT}
        # The C++ runtime, libgcc and winpthread are linked in; WebView2Loader.dll is loaded at run time.
        for dll in imports:
            self.assertNotRegex(dll, r"libstdc|libgcc|winpthread|webview2", "imports " + ", ".join(sorted(imports)))
        # The main thread keeps the usual 1 MiB reservation; the context thread asks for its own 8 MiB.
        self.assertEqual(self.pe.OPTIONAL_HEADER.SizeOfStackReserve, 0x100000)

    def test_only_the_expected_resources_exist(self):
        self.assertEqual(sorted(self.resources), sorted(
            [(RT_ICON, ident) for ident, _ in ICON_ORDER] + [(RT_GROUP_ICON, 32512), (RT_VERSION, 1), (RT_MANIFEST, 1)]))

    def test_icon_group_lists_six_pngs_in_order(self):
        group = self.resource(RT_GROUP_ICON, 32512)
        reserved, kind, count = struct.unpack_from("<HHH", group)
        self.assertEqual((reserved, kind, count), (0, 1, 6))
        self.assertEqual(len(group), 6 + 14 * count)
        with open(ICON_FILE, "rb") as f:
            ico = f.read()
        for index, (ident, size) in enumerate(ICON_ORDER):
            with self.subTest(entry=index + 1, size=size):
                width, height, colors, reserved, planes, bits, length, res_id = struct.unpack_from(
                    "<BBBBHHIH", group, 6 + 14 * index)
                expected_side = 0 if size == 256 else size
                self.assertEqual((width, height, colors, reserved, planes, bits, res_id),
                                 (expected_side, expected_side, 0, 0, 1, 32, ident))
                image = self.resource(RT_ICON, ident)
                self.assertEqual(length, len(image))
                self.assertTrue(image.startswith(PNG_SIGNATURE))
                chunks = png_chunks(image)
                self.assertEqual([kind for kind, _ in chunks if kind not in ("IDAT",)], ["IHDR", "IEND"])
                png_width, png_height, depth, color_type, _, _, interlace = struct.unpack(">IIBBBBB", chunks[0][1])
                self.assertEqual((png_width, png_height, depth, color_type, interlace), (size, size, 8, 6, 0))
                # The very bytes of the icon file's image at the same position.
                _, _, _, _, _, _, ico_length, ico_offset = struct.unpack_from("<BBBBHHII", ico, 6 + 16 * index)
                self.assertEqual(image, ico[ico_offset:ico_offset + ico_length])

    def test_version_block(self):
        self.resource(RT_VERSION, 1)
        fixed = self.pe.VS_FIXEDFILEINFO[0]
        self.assertEqual((fixed.FileVersionMS, fixed.FileVersionLS), (0x00000001, 0x00000000))
        self.assertEqual((fixed.ProductVersionMS, fixed.ProductVersionLS), (0x00000001, 0x00000000))
        self.assertEqual(fixed.FileFlagsMask, 0x3F)
        self.assertEqual(fixed.FileFlags, 0)
        self.assertEqual(fixed.FileOS, 0x00040004)
        self.assertEqual(fixed.FileType, 1)
        self.assertEqual(fixed.FileSubtype, 0)
        self.assertEqual((fixed.FileDateMS, fixed.FileDateLS), (0, 0))

        tables, translations = [], []
        for info in self.pe.FileInfo[0]:
            if info.Key == b"StringFileInfo":
                tables.extend(info.StringTable)
            elif info.Key == b"VarFileInfo":
                translations.extend(var.entry for var in info.Var)
        self.assertEqual([table.LangID for table in tables], [b"000004b0"])
        strings = {key.decode(): value.decode() for key, value in tables[0].entries.items()}
        self.assertEqual(strings, VERSION_STRINGS)
        self.assertEqual(list(tables[0].entries), [key.encode() for key in VERSION_STRINGS], "order of the values")
        self.assertEqual(translations, [{b"Translation": "0x0000 0x04b0"}])

    def test_manifest_declares_common_controls_6_and_nothing_else(self):
        manifest = self.resource(RT_MANIFEST, 1).decode("utf-8")
        self.assertIn('manifestVersion="1.0"', manifest)
        self.assertIn(MANIFEST_DEPENDENCY, manifest)
        self.assertEqual(manifest.count("<assemblyIdentity"), 1)
        for absent in ("dpiAware", "dpiAwareness", "requestedExecutionLevel", "supportedOS", "trustInfo"):
            self.assertNotIn(absent, manifest)


if __name__ == "__main__":
    unittest.main()
