#include "tolvane_app/tema.hpp"

namespace tolvane_app {
Tema tema_ivra() {
  return Tema{
      .nombre = "Ivra",
      .colores = {{
          Color::rgba8(20, 19, 17),     // window and canvas background
          Color::rgba8(30, 28, 26),     // bars and side panel
          Color::rgba8(25, 24, 22),     // drawer entries
          Color::rgba8(24, 23, 21),     // text fields, address box
          Color::rgba8(32, 30, 28),     // focused text field
          Color::rgba8(42, 40, 37),     // button fill
          Color::rgba8(56, 53, 49),     // button under the pointer
          Color::rgba8(26, 74, 64),     // selection, chosen width, open board
          Color::rgba8(40, 38, 35),     // not painted by the window
          Color::rgba8(232, 230, 224),  // main text and default ink
          Color::rgba8(160, 154, 144),  // secondary text, plot axes
          Color::rgba8(112, 107, 99),   // placeholder
          Color::rgba8(232, 116, 97),   //
          Color::rgba8(54, 51, 47),     // separators, field frame
          Color::rgba8(43, 217, 166),   // focused field frame
          Color::rgba8(43, 217, 166),   // accent
      }},
  };
}
}  // namespace tolvane_app
