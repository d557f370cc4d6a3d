#pragma once
// The files among dropped URLs whose names end in one of the types (".mp3"),
// folders searched below, links to folders not followed; bounded in depth and
// count (a warning names where it stopped).

#include <QList>
#include <QStringList>
#include <QUrl>

#include <cstddef>

namespace dropfiles
{

constexpr int kMaxDepth = 32;
constexpr std::size_t kMaxFiles = 100000;

QStringList filterFileTypes(const QList<QUrl>& urls, const QStringList& types);

} // namespace dropfiles
