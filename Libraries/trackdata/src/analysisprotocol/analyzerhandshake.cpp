#include "trackdata/analysisprotocol/analyzerhandshake.h"

#include <QRandomGenerator>

#include <cstdlib>

namespace analyzerhandshake
{

QByteArray newToken()
{
    QByteArray token(kTokenSize, '\0');
    QRandomGenerator::system()->generate(
        reinterpret_cast<quint32*>(token.data()), reinterpret_cast<quint32*>(token.data() + kTokenSize));
    return token;
}

bool tokensMatch(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != kTokenSize || b.size() != kTokenSize)
        return false;
    unsigned char difference = 0;
    for (int i = 0; i < kTokenSize; ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

QByteArray takeTokenFromEnvironment()
{
    const QByteArray hex = qgetenv(kTokenVariable);
    qunsetenv(kTokenVariable);
    const QByteArray token = QByteArray::fromHex(hex);
    return hex.size() == 2 * kTokenSize && token.size() == kTokenSize ? token : QByteArray();
}

} // namespace analyzerhandshake
