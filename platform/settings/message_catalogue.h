// A GNU gettext catalogue (a compiled .mo file) and the page's translation through it. The pane
// writes its texts in Chinese; these are the catalogue's msgids. Texts the pane filled with a
// number or a name are found by their format (an entry whose msgid holds %s): the filled parts
// are taken out of the Chinese text, the format is translated, and the parts are filled into
// the translation. Read-only once made, so any thread may use it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace settings {

class MessageCatalogue {
 public:
  // The catalogue in a .mo file's bytes (either byte order); nullopt when they are not one.
  static std::optional<MessageCatalogue> fromMo(std::string_view bytes);

  // The translation of `text`: its own entry; else the first format entry it fills (the parts
  // translated by their own entries); else, for a text of several lines, each line so; else
  // the text as it is.
  std::string translate(std::string_view text) const;
  // Only a text's own entry, for texts that are also data (a log line must never be mistaken
  // for a format).
  std::string translateExactly(std::string_view text) const;

  // msgid -> msgstr, the header left out.
  const std::map<std::string, std::string, std::less<>> &entries() const { return entries_; }

 private:
  struct Format {
    std::vector<std::string> literals;  // the texts around each %s: one more than the parts
    std::string translation;
  };
  std::optional<std::string> translateByFormat(std::string_view text) const;

  std::map<std::string, std::string, std::less<>> entries_;
  // The most specific first: a format with more fixed text is tried before a looser one.
  std::vector<Format> formats_;
};

// The English catalogue built into the host.
const MessageCatalogue &englishCatalogue();

}  // namespace settings
