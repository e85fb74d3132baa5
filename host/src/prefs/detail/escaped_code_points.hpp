// Which characters the error texts of the readers show escaped.
#pragma once

namespace velmor::prefs::detail {

bool shown_as_escape(char32_t cp);

}  // namespace velmor::prefs::detail
