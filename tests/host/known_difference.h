// Known differences under Wine, in the way of Wine's own todo_wine. The checks made while a
// KnownWineDifference lives still run under Wine; their failures are printed as known, with the
// reason, and do not fail the test. If none of them fails there, the test does fail: the
// difference is gone, and so must the mark be. On the host and on Windows the checks count as
// they always do.
#pragma once

#include <memory>

bool RunningOnWine();

// True under Wine, after a line that says the check is left out there and why: for the rare
// check that would spoil the rest of the run under Wine.
bool NotRunUnderWine(const char* reason);

class KnownWineDifference
{
public:
    // A null reason marks nothing, for tables where only some rows differ under Wine.
    explicit KnownWineDifference(const char* reason);
    ~KnownWineDifference();

    KnownWineDifference(const KnownWineDifference&) = delete;
    KnownWineDifference& operator=(const KnownWineDifference&) = delete;

private:
    struct Intercept;

    const char* reason;
    std::unique_ptr<Intercept> intercept;
};
