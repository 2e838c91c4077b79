// The pages of the shell's own that a window shows in place of a document the
// engine could not show, for both engine adapters: small HTML with a button
// that loads the address again. The texts come from the caller (the Linux
// port's catalogue, English on Windows); every inserted text is escaped,
// translations too, so an address or a translation never becomes markup.
#pragma once

#include <string>
#include <string_view>

namespace vorlena::engine {

// Text made safe for HTML element content and quoted attribute values.
std::string escape_html(std::string_view text);

// A paragraph of the shell's own text (a translation is text, never markup).
std::string html_paragraph(std::string_view text);

// The button with the focus that loads `url` again in place of the page.
std::string reload_button(std::string_view url, std::string_view label);

// A whole page: `id` names the body (markup of the shell's own), `language`
// is the texts' language code, `body` is markup built from escaped parts.
std::string shell_page(std::string_view id, std::string_view language, std::string_view title, std::string body);

// The words of the page for a page that stopped working again soon after
// the shell reloaded it.
struct StoppedPageTexts {
  std::string_view language = "en";
  std::string_view title = "The page stopped working";
  std::string_view explanation = "The page closed unexpectedly several times in a row.";
  std::string_view reload = "Reload";
};

// That page for the page at `url`: the address, the explanation and a Reload
// button that loads the address again.
std::string stopped_page(std::string_view url, const StoppedPageTexts& texts = {});

}  // namespace vorlena::engine
