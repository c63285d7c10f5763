#pragma once

#include <cstddef>
#include <string_view>

#include "quorvel_widget_text_editor_core/buffer/buffer.hpp"

namespace quorvel_widget_text_editor::state {
/// Whether a text holds a line break other than LF: a CR not followed by LF, VT, FF, NEL, LS or PS.
bool hay_salto_ajeno(std::string_view text);
/// The same for the chars around text just inserted at char offset `pos`, from the char before it to
/// the char after it, where an edit can make or split such a break.
bool hay_salto_ajeno_cerca(const quorvel_widget_text_editor_core::buffer::Buffer& b, std::size_t pos,
                           std::string_view inserted);
}  // namespace quorvel_widget_text_editor::state
