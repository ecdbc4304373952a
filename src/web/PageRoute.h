#pragma once

#include <QList>
#include <QString>

namespace korvanet {

// A page request as the pages read it: the path without its query (with
// "/default.asp" added when it names no file) and the parameter text.
struct PageRoute
{
    QString path;
    QString parameters;
    QString rawParameters; // the same text before decoding
};

// The "name=value" fields of undecoded parameter text in order, each name and value
// decoded on its own, so that an encoded "&" or "," stays inside its value.
struct PageField
{
    QString name;
    QString value;
};
QList<PageField> pageFields(const QString &rawParameters);

// Decodes the path and finds the parameter text: the POST body when there is one,
// otherwise the query.
PageRoute routePageRequest(QString path, const QString &postData);

// The value of `name`: the text after the first "name=" up to the next "&" or the
// end; the empty text when the name does not occur. A plain text search, as the
// pages have always read their forms.
QString pageParameter(const QString &parameters, const QString &name);

} // namespace korvanet
