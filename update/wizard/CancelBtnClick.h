#pragma once

namespace pgm::update {

// The download window's Cancel: asks a running download to stop, and
// otherwise the file copy or the file loop of the update.
void CancelBtnClick();

} // namespace pgm::update
