// The [Desktop Entry] group of a .desktop file, as the app picker reads it.
#include "desktop_entry.h"

#include <gtest/gtest.h>

#include <optional>

namespace apps {
// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// DesktopEntry; elsewhere a failed comparison would not use it.
void PrintTo(const DesktopEntry &entry, std::ostream *out) {
  *out << "{" << entry.name << ", " << entry.englishName << ", " << entry.icon << ", " << entry.flatpakId << ", "
       << entry.snapName << "}";
}
}  // namespace apps

namespace {

// One row of the table: the whole text of a keyfile and what the parser must make of it. An
// expected std::nullopt means that the picker gets no entry at all, which differs from an entry
// with empty fields.
struct EntryCase {
  const char *label;
  std::string keyfile;
  std::optional<apps::DesktopEntry> expected;
};

std::ostream &operator<<(std::ostream &out, const EntryCase &c) { return out << c.label; }

// Ends in a newline so that a case can append its keys directly. Cases about the group header, the
// type or line endings spell out their own beginning instead.
const std::string kHead = "[Desktop Entry]\nType=Application\n";

class DesktopEntryTest : public testing::TestWithParam<EntryCase> {};

TEST_P(DesktopEntryTest, ReadsWhatThePickerShows) {
  EXPECT_EQ(apps::parseDesktopEntry(GetParam().keyfile), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, DesktopEntryTest,
    testing::Values(
        EntryCase{"plain", kHead + "Name=Text Editor\nIcon=org.gnome.TextEditor\n",
                  apps::DesktopEntry{"Text Editor", "Text Editor", "org.gnome.TextEditor", "", ""}},
        EntryCase{"chinese_name_for_the_page_english_for_english",
                  kHead + "Name[de]=Texteditor\nName[zh_CN]=文本编辑器\nName=Text Editor\nName[zh]=文本\n",
                  apps::DesktopEntry{"文本编辑器", "Text Editor", "", "", ""}},
        EntryCase{"plain_chinese_when_no_zh_cn", kHead + "Name=Maps\nName[zh]=地图\nName[zh_TW]=地圖\n",
                  apps::DesktopEntry{"地图", "Maps", "", "", ""}},
        EntryCase{"spaces_escapes_comments_crlf",
                  "# comment\r\n\r\n[Desktop Entry]\r\n Type = Application\r\nName = My\\sApp\\\\2 \r\n#Name=No\r\n",
                  apps::DesktopEntry{"My App\\2", "My App\\2", "", "", ""}},
        EntryCase{"first_of_a_repeated_key_wins", kHead + "Name=First\nName=Second\n",
                  apps::DesktopEntry{"First", "First", "", "", ""}},
        EntryCase{"only_the_desktop_entry_group",
                  "[Desktop Action new]\nName=Action\n[Desktop Entry]\nType=Application\nName=App\n"
                  "[Desktop Action other]\nName=Other\nNoDisplay=true\nIcon=other\n",
                  apps::DesktopEntry{"App", "App", "", "", ""}},
        EntryCase{"flatpak_and_snap_keys", kHead + "Name=F\nX-Flatpak=org.example.F\nX-SnapInstanceName=f_1\n",
                  apps::DesktopEntry{"F", "F", "", "org.example.F", "f_1"}},
        EntryCase{"no_display", kHead + "Name=Hidden\nNoDisplay=true\n", std::nullopt},
        EntryCase{"hidden", kHead + "Name=Deleted\nHidden=true\n", std::nullopt},
        EntryCase{"no_display_false_is_shown", kHead + "Name=Shown\nNoDisplay=false\nHidden=false\n",
                  apps::DesktopEntry{"Shown", "Shown", "", "", ""}},
        EntryCase{"a_link_not_an_application", "[Desktop Entry]\nType=Link\nName=Site\nURL=https://x\n", std::nullopt},
        EntryCase{"no_type", "[Desktop Entry]\nName=Untyped\n", std::nullopt},
        EntryCase{"no_name", kHead + "Name[zh_CN]=只有中文\n", std::nullopt},
        EntryCase{"keys_outside_the_group", "Type=Application\nName=Loose\n", std::nullopt},
        EntryCase{"binary_bytes", std::string("\x89PNG\r\n\x1a\n\0\0[Desktop Entry", 24), std::nullopt},
        EntryCase{"empty", "", std::nullopt}),
    [](const testing::TestParamInfo<EntryCase> &info) { return std::string(info.param.label); });

}  // namespace
