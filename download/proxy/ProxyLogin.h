#pragma once

// The user names and passwords of proxies that ask for them (HTTP Basic),
// kept in memory for this run only, and the question that gets them from
// the player (UserPrompt::askLogin). Never written anywhere.

#include "platform/UserPrompt.h"

#include <QString>

#include <optional>

namespace vyo {

// The login given for the proxy `proxyName` ("host:port") in this run.
std::optional<Login> KnownProxyLogin(const QString &proxyName);

// What a request does when the proxy `proxyName` refused it with 407 and
// offers Basic authentication; `tried` is the login it sent, if any.
// - When another request got a different login meanwhile, that one, without
//   a question.
// - Otherwise the player is asked (one question at a time, whatever the
//   thread), the box naming the proxy, and saying so when `tried` was
//   refused. The answer is kept for later requests; nothing when the player
//   cancelled.
// On a thread inside a ProxyQuestionsHeldBack, nothing is asked: nothing.
std::optional<Login> AskProxyLogin(const QString &proxyName, const std::optional<Login> &tried);

// While one lives, requests on its thread ask no question (the thread that
// would show the box may be waiting for this one); held() says whether one
// would have been asked.
class ProxyQuestionsHeldBack
{
public:
    ProxyQuestionsHeldBack();
    ~ProxyQuestionsHeldBack();
    ProxyQuestionsHeldBack(const ProxyQuestionsHeldBack &) = delete;
    ProxyQuestionsHeldBack &operator=(const ProxyQuestionsHeldBack &) = delete;

    bool held() const;

private:
    ProxyQuestionsHeldBack *previous_;
    bool held_ = false;
    friend std::optional<Login> AskProxyLogin(const QString &, const std::optional<Login> &);
};

// Forgets every login (tests).
void ForgetProxyLogins();

} // namespace vyo
