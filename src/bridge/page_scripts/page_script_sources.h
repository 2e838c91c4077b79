// The page scripts of this folder, embedded at build time (embed_scripts.cmake).
// Texts are the .js files byte for byte; names in __DESK_TMPL_..._ form are
// placeholders that page_scripts.cpp fills.
#pragma once

#include <string_view>

namespace vorlena::shell::scripts {

// One script each, registered in this order (see shell/page_scripts.h).
extern const std::string_view webview_ipc_windows;  // window.ipc over WebView2's channel
extern const std::string_view webview_ipc_linux;    // window.ipc over WebKitGTK's message handler
extern const std::string_view bootstrap;            // isDesk, __DESK_INTERNALS__
extern const std::string_view transport;            // template: the transport (postMessage)
extern const std::string_view payload_encoder;      // expression inserted into the transport
extern const std::string_view metadata;             // template: window and web-view labels

// The core script: a template of five parts.
extern const std::string_view core_script;
extern const std::string_view freeze_prototype;
extern const std::string_view pattern;     // template: the pattern object
extern const std::string_view dispatcher;  // __DESK_INTERNALS__.ipc
extern const std::string_view core;        // template: platform name, scheme word
extern const std::string_view listeners;   // the event part

// The command groups' scripts, each filled into group_script.
extern const std::string_view group_script;
extern const std::string_view path;  // template: separator, delimiter
extern const std::string_view event;
extern const std::string_view window;

}  // namespace vorlena::shell::scripts
