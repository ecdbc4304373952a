#pragma once

#include <QString>

namespace korvanet {

// A page request as the pages read it: the path without its query (with
// "/default.asp" added when it names no file) and the parameter text.
struct PageRoute
{
    QString path;
    QString parameters;
};

// Decodes the path and finds the parameter text: the POST body when there is one,
// otherwise the query.
PageRoute routePageRequest(QString path, const QString &postData);

// The value of `name`: the text after the first "name=" up to the next "&" or the
// end; the empty text when the name does not occur. A plain text search, as the
// pages have always read their forms.
QString pageParameter(const QString &parameters, const QString &name);

} // namespace korvanet
