/*
 * Enumerations of the update settings, plus TSet, which packs any set of one enumeration's values
 * into a single 32-bit word with bit n standing for ordinal n, so a set can be stored or logged as
 * one number.
 */
#pragma once

#include <cstdint>
#include <initializer_list>

namespace pgm::update {

// The enumerations of the update component. Their ordinals are stored and
// logged, so the order is fixed.
enum TnuAccessType
{
    atPreconfig,
    atDirect,
    atUseProxy
};
enum TnuRunMode
{
    rmNormal,
    rmSilent,
    rmHide
};
enum TnuSchedule
{
    schStart,
    schDay,
    schWeek,
    schNone
};
enum TnuDay
{
    Sunday,
    Monday,
    Tuesday,
    Wednesday,
    Thursday,
    Friday,
    Saturday
};
enum TnuProtocol
{
    pHTTP,
    pHTTPS,
    pFTP,
    pFILE
};
enum TnuVersionControl
{
    byDate,
    byVersion
};
enum TThreadPriority
{
    tpLow,
    tpNormal,
    tpHigh
};

// These values are members of a set, not a single choice: coUseCacheIfNetFail, the last, is bit 6
// of TnuCacheOptions.
enum TnuCacheOption
{
    coAlwaysReload,
    coReloadIfNoExpireInformation,
    coReloadUpdatedObjects,
    coPragmaNoCache,
    coNoCacheWrite,
    coCreateTempFilesIfCantCache,
    coUseCacheIfNetFail,
};

enum TnuInternetOption
{
    ioIgnoreCertificateInvalid,
    ioIgnoreCertificateDateInvalid,
    ioIgnoreRedirectToHTTP,
    ioIgnoreRedirectToHTTPS,
    ioKeepConnection,
    ioNoAuthentication,
    ioNoAutoRedirect,
    ioNoCookies,
    ioNoCookieDialog,
    ioSecure,
};

enum TnuShowMessages
{
    mAskUpgrade,
    mPromptCancel,
    mConnLost,
    mHostUnreachable,
    mNoFile,
    mNoUpdateAvailable,
    mPasswordRequest,
};

// A set of enumeration values, one bit per ordinal.
template <typename E> class TSet
{
public:
    constexpr TSet() = default;
    // A value listed twice sets the same bit once, so {coPragmaNoCache, coPragmaNoCache} equals
    // {coPragmaNoCache}.
    constexpr TSet(std::initializer_list<E> values)
    {
        for (E value : values)
            Include(value);
    }
    // Ordinals must stay below 32, since shifting a 32-bit word by 32 or more is undefined; e.g.
    // Include(coNoCacheWrite), ordinal 4, makes Bits() 16.
    constexpr bool Has(E value) const { return (bits_ >> static_cast<unsigned>(value)) & 1u; }
    constexpr void Include(E value) { bits_ |= 1u << static_cast<unsigned>(value); }
    constexpr void Exclude(E value) { bits_ &= ~(1u << static_cast<unsigned>(value)); }
    constexpr std::uint32_t Bits() const { return bits_; }
    // Defaulted equality compares only bits_, so the order in which values were included never
    // matters.
    friend constexpr bool operator==(TSet, TSet) = default;

private:
    std::uint32_t bits_ = 0;
};

using TnuCacheOptions = TSet<TnuCacheOption>;
using TnuInternetOptions = TSet<TnuInternetOption>;
using TnuShowMessagesSet = TSet<TnuShowMessages>;

} // namespace pgm::update
