#pragma once

#include <QWebEnginePage>

#include <functional>
#include <string>

// What a page reports to whoever shows it.
struct PageEvents
{
    // A page failed to load this address (UTF-8).
    std::function<void(QWebEnginePage* page, const std::string& failedUrlUtf8)> loadFailed;
    // The page opens a window of its own: the page that is to show in it.
    std::function<QWebEnginePage*()> createPopup;
    // A line the page's script wrote to its console; true when it was taken (and is not shown).
    std::function<bool(const QString& line)> consoleLine;
};

// A page of the embedded browser; it passes what the engine reports on to its events.
class WebPage : public QWebEnginePage
{
    Q_OBJECT
public:
    WebPage(QWebEngineProfile* profile, PageEvents events, QObject* parent);

protected:
    QWebEnginePage* createWindow(WebWindowType type) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                  const QString& source) override;

private:
    PageEvents m_events;
};
