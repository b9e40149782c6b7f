/*
 * Sets one cancel flag in the shared transfer state: the download's flag while a download is
 * active, otherwise the copy's.
 */
#include "update/wizard/CancelBtnClick.h"

#include "update/Transfer.h"

namespace pgm::update {

void CancelBtnClick()
{
    TransferState& state = Transfer();
    if (state.TransferActive)
        state.TransferCancelRequested = true;
    else
        state.CopyCancelRequested = true;
}

} // namespace pgm::update
