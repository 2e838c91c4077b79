// The shell's own texts in the user's language: _("text") marks a text and
// gives its translation from the program's catalogue (English, the text
// itself, when there is none); N_("text") only marks one for the catalogue,
// for tables of texts translated where they are used; a text with a number
// takes its plural form from g_dngettext(GETTEXT_PACKAGE, one, many, n) (not
// ngettext, which reads another catalogue). Texts that pages see (refusals,
// event payloads) are never translated: they are part of what a page reads.
//
// Catalogues are po/<language>.po, compiled at build time to
// share/locale/<language>/LC_MESSAGES/<domain>.mo beside the program (the build
// folder) or in its installed prefix.
#pragma once

#ifndef DESK_TEXT_DOMAIN
#error "DESK_TEXT_DOMAIN names the program's catalogue; the build defines it"
#endif
#ifndef GETTEXT_PACKAGE
#define GETTEXT_PACKAGE DESK_TEXT_DOMAIN
#endif
#include <glib/gi18n-lib.h>

#include <string>

namespace vorlena::platform::gtk {

// A translated text with its values filled in: format_text(_("Done, %s"), size).
// Translations may reorder the values ("%2$s ... %1$s"); the build checks that
// each translation takes the values its English text takes (msgfmt --check).
[[gnu::format(printf, 1, 2)]] std::string format_text(const char* format, ...);

// Chooses the language from LANGUAGE, LC_ALL, LC_MESSAGES and LANG, finds the
// catalogues relative to the program and binds them. Sets the process's locale
// (setlocale(LC_ALL, "")), so it runs once at start, before GTK starts and
// before any other thread; GTK must then be told not to set it again
// (gtk_disable_setlocale). Works when the user's locale is not generated on
// the machine: the message texts then rest on the C.UTF-8 locale.
void bind_shell_language();

}  // namespace vorlena::platform::gtk
