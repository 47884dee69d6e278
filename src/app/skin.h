#pragma once
// The program's look: Fusion with a blue palette and a few style rules, applied to the
// whole application (the skin resources of the windows).
class QApplication;

namespace qu {
void applySkin(QApplication& app);
}
