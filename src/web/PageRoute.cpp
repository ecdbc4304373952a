/*
 * Turns a requested path and POST body into what the pages read. routePageRequest decodes the
 * path, cuts off its query and picks the parameter text, keeping an undecoded copy as well.
 * pageParameter then searches the decoded text by name. pageFields splits the undecoded copy, so
 * an encoded "&" cannot split a value.
 */
#include "web/PageRoute.h"

#include "web/Routes.h"
#include "web/UrlDecode.h"

namespace korvanet {
namespace {

// Removes one trailing CR LF or a lone CR, so a body sent with a line end does not leave it in the
// last value.
QString chopLineEnd(QString text)
{
    if (text.endsWith(QLatin1String("\r\n")))
        text.chop(2);
    if (text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    return text;
}

} // namespace

PageRoute routePageRequest(QString path, const QString &postData)
{
    const qsizetype rawQuestion = path.indexOf(QLatin1Char('?'));
    // This is taken before the path is decoded; a POST body wins over the query.
    const QString rawParameters =
        chopLineEnd(rawQuestion < 0 || !postData.isEmpty() ? postData : path.mid(rawQuestion + 1));
    if (path.contains(QLatin1Char('%')))
        path = URLDecodeString(path);
    QString parameters;
    const qsizetype question = path.indexOf(QLatin1Char('?'));
    if (question < 0 || !postData.isEmpty()) {
        if (!postData.isEmpty())
            parameters = chopLineEnd(URLDecodeString(postData));
    } else {
        parameters = path.mid(question + 1);
        if (parameters.contains(QLatin1Char('%')))
            parameters = chopLineEnd(URLDecodeString(parameters));
    }
    if (question >= 0)
        path.truncate(question);
    // A path whose fourth character from the end is not a dot names no file and gets the control
    // page's route added; "/radio" gets it, "/preset.asp" keeps its own.
    if (path.size() < 4 || path.at(path.size() - 4) != QLatin1Char('.'))
        path += RoutePath(PageName::Control);
    return {path, parameters, rawParameters};
}

QString pageParameter(const QString &parameters, const QString &name)
{
    const QString needle = name + QLatin1Char('=');
    const qsizetype start = parameters.indexOf(needle);
    if (start < 0)
        return {};
    const qsizetype from = start + needle.size();
    const qsizetype end = parameters.indexOf(QLatin1Char('&'), from);
    // For "a=1&b=2" and name "b", the needle "b=" starts at 4, so from is 6; no later "&" exists,
    // giving "2".
    return parameters.mid(from, end < 0 ? -1 : end - from);
}

QList<PageField> pageFields(const QString &rawParameters)
{
    QList<PageField> fields;
    for (const QString &field : rawParameters.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const qsizetype equals = field.indexOf(QLatin1Char('='));
        // A field without "=", such as "b" in "a=x%26y&b", becomes name "b" with an empty value;
        // "a" gets "x&y".
        if (equals < 0)
            fields.append({URLDecodeString(field), QString()});
        else
            fields.append({URLDecodeString(field.left(equals)), URLDecodeString(field.mid(equals + 1))});
    }
    return fields;
}

} // namespace korvanet
