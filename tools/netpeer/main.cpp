// netpeer: runs LAN discovery and prints what it finds, one line per event,
// each with the monotonic clock in milliseconds:
//   started <own uuid> <ms>
//   added <uuid> <ms> <addresses> <name>
//   beacon <uuid> <ms>
//   removed <uuid> <ms>
// Options: "-discoPort <port>" (as the program takes it) and
// "--maintenance-port <port>" (advertised in greetings, default 0).
// Standard input takes commands: "farewell" says farewell and quits, "quit"
// (or the end of input) quits without one, as the program does.
#include "network/discovery/discoverer.h"
#include "network/discovery/receiver.h"
#include "network/discovery/sender.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace
{

// CLOCK_MONOTONIC: comparable between processes on one machine.
qint64 now()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Peer names arrive from the network: control characters are not passed on
// to the terminal.
QByteArray plain(const QString& text)
{
    QString shown = text;
    for (QChar& c : shown) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            c = QLatin1Char('?');
    }
    return shown.toUtf8();
}

void print(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QByteArray uuidText(const QUuid& uuid)
{
    return uuid.toString().toLatin1();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const int portAt = arguments.indexOf(QStringLiteral("--maintenance-port"));
    const quint16 maintenancePort
        = portAt >= 0 && portAt + 1 < arguments.size() ? quint16(arguments.at(portAt + 1).toUInt()) : quint16(0);

    ulvoDiscoverer::registerMetaTypes();
    const ulvo::refptr<ulvoDiscoverer::AbstractDiscoverer> discoverer = ulvoDiscoverer::create(
        true, QStringLiteral("Trelmark"), QStringLiteral("netpeer"), QStringLiteral("1.0"), QStringLiteral("NETPEER"));

    QObject::connect(discoverer.get(), &ulvoDiscoverer::AbstractDiscoverer::hostAdded, &app,
        [&app](const ulvo::refptr<ulvoDiscoverer::Host>& host) {
            const QUuid uuid = host->getUuid();
            print("added " + uuidText(uuid) + ' ' + QByteArray::number(now()) + ' '
                + host->getAddressStrings().join(QLatin1Char(',')).toLatin1() + ' ' + plain(host->getName()));
            QObject::connect(host.get(), &ulvoDiscoverer::Host::beacon, &app,
                [uuid] { print("beacon " + uuidText(uuid) + ' ' + QByteArray::number(now())); });
        });
    QObject::connect(discoverer.get(), &ulvoDiscoverer::AbstractDiscoverer::hostRemoved, &app,
        [](const ulvo::refptr<ulvoDiscoverer::Host>& host) {
            print("removed " + uuidText(host->getUuid()) + ' ' + QByteArray::number(now()));
        });

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof(buffer) - 1);
        const QByteArray command = got > 0 ? QByteArray(buffer, int(got)).trimmed() : QByteArray("quit");
        if (command == "farewell") {
            // The discoverer itself leaves without a farewell; once it is
            // stopped no greeting can follow this one.
            discoverer->stop();
            ulvoDiscoverer::Sender(discoverer->getUuid(), ulvoDiscoverer::Receiver::kListenPort,
                QStringLiteral("NETPEER"), QStringLiteral("1.0"))
                .sendFarewell();
            app.quit();
        } else if (command == "quit") {
            app.quit();
        }
    });

    discoverer->start(maintenancePort);
    print("started " + uuidText(discoverer->getUuid()) + ' ' + QByteArray::number(now()));
    const int result = app.exec();
    discoverer->stop();
    return result;
}
