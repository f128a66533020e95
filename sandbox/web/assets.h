// The files the pages load, built into the program from static/ beside this
// header: no page needs anything from the network.
#pragma once

#include <string_view>

namespace web {

extern const std::string_view kStyleCss;
extern const std::string_view kAppJs;
extern const std::string_view kIconSvg;

}  // namespace web
