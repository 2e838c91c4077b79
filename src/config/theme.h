// A window's colour scheme: one type for the window definition, the engine's
// preferred scheme and the theme events pages see.
#pragma once

namespace vorlena::config {

enum class Theme { Light, Dark };

// The text of a theme as pages see it ("light", "dark").
inline const char* theme_name(Theme theme) { return theme == Theme::Dark ? "dark" : "light"; }

}  // namespace vorlena::config
