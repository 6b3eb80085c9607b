// The widget file dialog that stands in for a missing native one leaves the
// popup of its path completion on screen when Return accepts a typed path
// while the popup shows: here the popup goes with its dialog.
#pragma once

namespace repair {

// Watches the application's file dialogs from now on; once is enough.
void CloseCompletionWithFileDialogs();

}  // namespace repair
