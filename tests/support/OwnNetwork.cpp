#include "OwnNetwork.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

namespace korvanet::test {
namespace {

const char *const Marker = "KORVANET_OWN_NETWORK";
constexpr int Unavailable = 77;

// Run by `sh -c` inside the new namespace; exits 77 when a step is not possible here.
const QString Setup = QStringLiteral(
    "ip link set lo up && ip link set lo multicast on"
    " && ip route add 239.0.0.0/8 dev lo"
    " && ip link add lan0 type veth peer name lan1"
    " && ip link set lan0 multicast off && ip link set lan1 multicast off"
    " && ip addr add %1/24 dev lan0 && ip link set lan0 up && ip link set lan1 up"
    " || exit %2; exec \"$@\"").arg(OwnNetworkLanAddress).arg(Unavailable);

// Every link is loopback or a veth whose peer is in this namespace too (a peer
// elsewhere shows as "link_netnsid").
bool isolated(QString *why)
{
    QProcess ip;
    ip.start(QStringLiteral("ip"), QStringList{"-d", "-j", "link", "show"});
    if (!ip.waitForFinished(5000) || ip.exitCode() != 0) {
        *why = QStringLiteral("the links could not be listed: ") + QString::fromLocal8Bit(ip.readAllStandardError());
        return false;
    }
    const QJsonArray links = QJsonDocument::fromJson(ip.readAllStandardOutput()).array();
    if (links.isEmpty()) {
        *why = QStringLiteral("no links listed");
        return false;
    }
    for (const QJsonValue &value : links) {
        const QJsonObject link = value.toObject();
        const QString kind = link["linkinfo"].toObject()["info_kind"].toString();
        const bool loopback = link["link_type"].toString() == QLatin1String("loopback");
        const bool innerVeth = kind == QLatin1String("veth") && !link.contains(QLatin1String("link_netnsid"));
        if (!loopback && !innerVeth) {
            *why = QStringLiteral("the link %1 may lead out of this namespace").arg(link["ifname"].toString());
            return false;
        }
    }
    return true;
}

void runAgainInside()
{
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString name = QString::fromLatin1(test->test_suite_name()) + QLatin1Char('.') + QLatin1String(test->name());
    QProcess probe;
    probe.start(QStringLiteral("unshare"), {QStringLiteral("-rn"), QStringLiteral("true")});
    if (!probe.waitForFinished(5000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        GTEST_SKIP() << "no network namespace can be made here";

    QProcess inside;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(Marker), QStringLiteral("1"));
    inside.setProcessEnvironment(env);
    inside.setProcessChannelMode(QProcess::MergedChannels);
    inside.start(QStringLiteral("unshare"), {QStringLiteral("-rn"), QStringLiteral("sh"), QStringLiteral("-c"), Setup,
                                             QStringLiteral("sh"), QCoreApplication::applicationFilePath(),
                                             QStringLiteral("--gtest_filter=") + name});
    const bool ended = inside.waitForFinished(180000);
    const QByteArray output = inside.readAll();
    if (!ended) {
        inside.kill();
        inside.waitForFinished();
        FAIL() << "did not end within 3 minutes inside its own network:\n" << output.constData();
    }
    if (inside.exitStatus() == QProcess::NormalExit && inside.exitCode() == Unavailable)
        GTEST_SKIP() << "the namespace's links cannot be set up here:\n" << output.constData();
    EXPECT_TRUE(inside.exitStatus() == QProcess::NormalExit && inside.exitCode() == 0
                && output.contains("[  PASSED  ] 1 test."))
        << "inside its own network:\n" << output.constData();
}

} // namespace

bool inOwnNetwork()
{
    if (!qEnvironmentVariableIsSet(Marker)) {
        runAgainInside();
        return false;
    }
    QString why;
    if (!isolated(&why)) {
        ADD_FAILURE() << "not run: " << why.toStdString();
        return false;
    }
    return true;
}

} // namespace korvanet::test
