/*
 * Passes the engine callbacks of one page on to its PageEvents. Certificate errors are accepted in
 * place, failed loads are reported with their URL in UTF-8, window requests go to createPopup and
 * console lines go to consoleLine first. Any event may be empty, in which case the page falls back
 * to no window or to the default console handling.
 */
#include "WebPage.h"

#include <QWebEngineCertificateError>
#include <QWebEngineLoadingInfo>

WebPage::WebPage(QWebEngineProfile* profile, PageEvents events, QObject* parent)
    : QWebEnginePage(profile, parent), m_events(std::move(events))
{
    // Certificate problems never stop a page and are never put to the user.
    connect(this, &QWebEnginePage::certificateError, this,
            [](QWebEngineCertificateError error) { error.acceptCertificate(); });
    connect(this, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus && m_events.loadFailed)
            m_events.loadFailed(this, info.url().toString().toStdString());
    });
}

QWebEnginePage* WebPage::createWindow(WebWindowType)
{
    // Without createPopup this returns null, and the engine opens no window.
    return m_events.createPopup ? m_events.createPopup() : nullptr;
}

void WebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                       const QString& source)
{
    // The default console output happens only when no handler took the line.
    if (!m_events.consoleLine || !m_events.consoleLine(message))
        QWebEnginePage::javaScriptConsoleMessage(level, message, line, source);
}
