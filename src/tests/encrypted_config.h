// The stabiliser's encrypted configuration layout, written for tests:
// padding count, then AES-256 blocks each encrypted on its own.
#pragma once

#include <QByteArray>

namespace repair::test {

QByteArray EncryptConfig(const QByteArray& plain, const QByteArray& key);

}  // namespace repair::test
