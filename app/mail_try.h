#pragma once

#include "notify/mail_delivery.h"

#include <functional>

// How one try of an alarm's mail to one address ended, and whether another try follows: a
// failure whose reason may pass leaves the mail waiting for its next try.
struct MailTry
{
    MailTry(MailDelivery result = {}, bool last = true, int number = 1)
        : delivery(std::move(result)), final(last), tries(number)
    {
    }
    MailDelivery delivery;
    bool final = true;
    int tries = 1; // the tries made so far, this one included
};

// Called at the end of each try of one mail; returns whether an open window shows what it
// says (when none does, a mail that went out late is announced otherwise).
using MailProgress = std::function<bool(const MailTry &)>;
