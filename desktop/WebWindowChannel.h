#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

// The agent shows its web pages (the login page, the error details) in a
// program of their own, tarn-web-window, so that the web engine leaves memory
// with the window instead of staying in the tray application for good. The
// two talk over the helper's standard input and output: one JSON object per
// line, its "type" saying what it is.
//
// The agent sends:
//   open        {objectName, title, width, height, iconPath,
//                reportClose, askNavigation, showWhenLoaded}
//               makes and shows the window; reportClose: the page's
//               window.close() is reported (closeRequested) instead of done;
//               askNavigation: every navigation waits for the agent's answer;
//               showWhenLoaded: the window stays hidden until a page loaded
//   load        {url}
//   setHtml     {html, baseUrl}
//   raise
//   runJavaScript {id, script}          answered by javaScriptResult
//   navigationAnswer {id, accept}
//   close       the window closes and the program ends
//
// The helper sends:
//   shown       {x, y, width, height}   the window is on screen (its frame)
//   urlChanged  {url}
//   loadFinished {ok, httpStatus}      ok false for an HTTP error status too
//   navigation  {id, url, mainFrame, newWindow}  answered by navigationAnswer
//   closeRequested {url, source}        the page asked to close its window
//   javaScriptResult {id, value}
//   closed      the person closed the window; the program ends
//
// Both ends stop when the other's end of the pipe closes.
namespace WebWindowChannel {

inline QByteArray encode(const QJsonObject& message)
{
    return QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n';
}

// The message on `line`, or an empty object when it is not one.
inline QJsonObject decode(const QByteArray& line)
{
    const QJsonDocument document = QJsonDocument::fromJson(line);
    return document.isObject() ? document.object() : QJsonObject();
}

inline QJsonObject message(QLatin1String type, QJsonObject fields = {})
{
    fields.insert(QLatin1String("type"), QString(type));
    return fields;
}

inline QString typeOf(const QJsonObject& message)
{
    return message.value(QLatin1String("type")).toString();
}

} // namespace WebWindowChannel
