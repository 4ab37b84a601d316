// The signal CDataExchange::Fail raises to end a data exchange; CWnd::UpdateData
// catches it (internal to platform/ui).
#pragma once

namespace ui {
struct DataExchangeFailure {};
} // namespace ui
