// The router's answers to the UPnP calls: its root description and the SOAP answers
// to the actions, served from 127.0.0.1 by a small server on a thread of its own.
// The input is the answers in the order they are asked for, split at "\n@@\n".
#include "FuzzSupport.h"

#include "network/UPnP.h"

#include <QStringList>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

using namespace korvanet;
using namespace korvanet::fuzz;

// The port of the answer server, the one place connections may go.
static std::atomic<quint16> answerPort{0};

// An answer names hosts and ports of its own choosing, and nothing may reach anything
// but the answer server: names are never looked up, connections go to its port only.
extern "C" int getaddrinfo(const char *node, const char *service, const struct addrinfo *hints,
                           struct addrinfo **res)
{
    using Real = int (*)(const char *, const char *, const struct addrinfo *, struct addrinfo **);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getaddrinfo"));
    struct addrinfo numeric = hints ? *hints : addrinfo{};
    numeric.ai_flags |= AI_NUMERICHOST | AI_NUMERICSERV;
    if (!node || std::strcmp(node, "127.0.0.1") != 0)
        return EAI_NONAME;
    return real(node, service, &numeric, res);
}

extern "C" int connect(int fd, const struct sockaddr *address, socklen_t length)
{
    using Real = int (*)(int, const struct sockaddr *, socklen_t);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "connect"));
    const auto *v4 = reinterpret_cast<const sockaddr_in *>(address);
    if (length < socklen_t(sizeof(sockaddr_in)) || address->sa_family != AF_INET
        || v4->sin_addr.s_addr != htonl(INADDR_LOOPBACK) || ntohs(v4->sin_port) != answerPort) {
        errno = ECONNREFUSED;
        return -1;
    }
    return real(fd, address, length);
}

namespace {

// Answers each connection with the next answer of the current input, after reading
// its request; with none left it closes the connection unanswered.
class AnswerServer
{
public:
    AnswerServer()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        const int one = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        require(::bind(m_listener, reinterpret_cast<sockaddr *>(&address), length) == 0
                    && ::listen(m_listener, 16) == 0
                    && ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) == 0,
                "the answer server listens on 127.0.0.1");
        m_port = ntohs(address.sin_port);
        answerPort = m_port;
        m_thread = std::thread([this] { serve(); });
        m_thread.detach(); // lives as long as the process
    }

    quint16 port() const { return m_port; }

    void setAnswers(const QList<QByteArray> &answers)
    {
        const std::lock_guard lock(m_mutex);
        m_answers.assign(answers.begin(), answers.end());
    }

private:
    void serve()
    {
        for (;;) {
            const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            timeval timeout{1, 0};
            ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
            readRequest(client);
            QByteArray answer;
            {
                const std::lock_guard lock(m_mutex);
                if (!m_answers.empty()) {
                    answer = m_answers.front();
                    m_answers.pop_front();
                }
            }
            for (qsizetype sent = 0; sent < answer.size();) {
                const ssize_t n = ::send(client, answer.constData() + sent, size_t(answer.size() - sent),
                                         MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += n;
            }
            ::shutdown(client, SHUT_RDWR);
            ::close(client);
        }
    }

    // The head and as much body as it announces.
    static void readRequest(int client)
    {
        QByteArray request;
        qsizetype wanted = -1;
        char buffer[4096];
        while (wanted < 0 || request.size() < wanted) {
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            request.append(buffer, n);
            const qsizetype headEnd = request.indexOf("\r\n\r\n");
            if (wanted < 0 && headEnd >= 0) {
                const qsizetype at = request.toLower().indexOf("content-length:");
                const qsizetype length = at >= 0 && at < headEnd
                    ? request.mid(at + 15, request.indexOf('\r', at) - at - 15).trimmed().toLongLong()
                    : 0;
                wanted = headEnd + 4 + length;
            }
        }
    }

    int m_listener = -1;
    quint16 m_port = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::deque<QByteArray> m_answers;
};

AnswerServer &server()
{
    static AnswerServer instance;
    return instance;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    silenceLogs();
    server();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = bytesOf(data, size);
    // The first answers describe the router and answer the listing; the same again
    // for an addition and a removal.
    QList<QByteArray> answers;
    qsizetype from = 0;
    for (qsizetype at; (at = bytes.indexOf("\n@@\n", from)) >= 0; from = at + 4)
        answers << bytes.mid(from, at - from);
    answers << bytes.mid(from);
    const RouterLocation router{QStringLiteral("http://127.0.0.1:%1/rootDesc.xml").arg(server().port())};
    QString why;
    server().setAnswers(answers);
    const QString list = UPnPListMappings(router, &why);
    require(list == UPnPFailed || list.isEmpty() || list.endsWith(QLatin1String("\r\n")),
            "a listing is whole lines");
    server().setAnswers(answers);
    UPnPAddMapping(router, QStringLiteral("8080"), QStringLiteral("127.0.0.1"), QStringLiteral("TCP"),
                   QStringLiteral("Korvanet1"), &why);
    server().setAnswers(answers);
    UPnPRemoveMapping(router, QStringLiteral("8080"), QStringLiteral("TCP"), &why);
    server().setAnswers({});
    return 0;
}
