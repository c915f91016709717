// The run's proxy logins and the one question at a time that asks for them.

#include "ProxyLogin.h"

#include <QMutex>
#include <QMutexLocker>

#include <map>

namespace vyo {

namespace {

// The innermost guard alive on this thread, null when there is none.
thread_local ProxyQuestionsHeldBack *heldBack = nullptr;

QMutex &LoginsMutex()
{
    static QMutex mutex;
    return mutex;
}

// Use the map only while holding LoginsMutex(), which is not recursive: KnownProxyLogin() must not
// be called with it held.
std::map<QString, Login> &Logins()
{
    static std::map<QString, Login> logins;
    return logins;
}

bool Same(const std::optional<Login> &a, const std::optional<Login> &b)
{
    return a.has_value() == b.has_value() && (!a || (a->user == b->user && a->password == b->password));
}

} // namespace

std::optional<Login> KnownProxyLogin(const QString &proxyName)
{
    const QMutexLocker lock(&LoginsMutex());
    const auto found = Logins().find(proxyName);
    if (found == Logins().end())
        return std::nullopt;
    return found->second;
}

std::optional<Login> AskProxyLogin(const QString &proxyName, const std::optional<Login> &tried)
{
    // One question at a time: a request that waited here finds the answer
    // another one got.
    static QMutex questionMutex;
    const QMutexLocker question(&questionMutex);
    const std::optional<Login> known = KnownProxyLogin(proxyName);
    // A stored login equal to the refused one is no help, so the question follows. With A tried
    // and B stored, B is returned, even on a held-back thread.
    if (known && !Same(known, tried))
        return known;
    if (heldBack) {
        heldBack->held_ = true;
        return std::nullopt;
    }
    const QString text =
        tried ? QStringLiteral("The proxy %1 did not accept the user name and password. Enter them again to go on.")
                    .arg(proxyName)
              : QStringLiteral("The proxy %1 asks for a user name and password.").arg(proxyName);
    // LoginsMutex() is free while the box is open, so KnownProxyLogin() on other threads does not
    // wait for the player. Cancelling leaves the stored login unchanged.
    std::optional<Login> answer = Prompt().askLogin(text);
    if (!answer)
        return std::nullopt;
    const QMutexLocker lock(&LoginsMutex());
    Logins()[proxyName] = *answer;
    return answer;
}

ProxyQuestionsHeldBack::ProxyQuestionsHeldBack()
    : previous_(heldBack)
{
    heldBack = this;
}

// Restoring the outer guard lets them nest, provided they end in reverse order on the thread that
// made them. Only the innermost one records a held question.
ProxyQuestionsHeldBack::~ProxyQuestionsHeldBack()
{
    heldBack = previous_;
}

bool ProxyQuestionsHeldBack::held() const
{
    return held_;
}

void ForgetProxyLogins()
{
    const QMutexLocker lock(&LoginsMutex());
    Logins().clear();
}

} // namespace vyo
