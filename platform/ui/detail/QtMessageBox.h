// The boxes the Qt presenter has open (internal), for the driver.
#pragma once

#include <QMessageBox>
#include <QPointer>

#include <vector>

namespace ui {
std::vector<QPointer<QMessageBox>>& OpenMessageBoxes();
QMessageBox::StandardButton StandardButtonFor(int button);
} // namespace ui
