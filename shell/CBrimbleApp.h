// The application: creates the document, the document manager and the main
// frame, opens the image named on the command line and shows the frame.
#pragma once

#include <QObject>
#include <QStringList>

#include <memory>

class CBrimbleDoc;
class CDocManager;
class CMainFrame;
class CPrompt;

class CBrimbleApp : public QObject {
    Q_OBJECT

public:
    static constexpr const char* kRegistryKey = "Local AppWizard-Generated Applications";
    static constexpr const char* kProfileName = "Kestrine";

    // `prompt` answers every question of the program; it is not owned.
    explicit CBrimbleApp(CPrompt& prompt, QObject* parent = nullptr);
    ~CBrimbleApp() override;

    // `arguments` excludes the program name; its first entry, if any, is an image
    // to open, or the name of a new one when no such file exists. False when the
    // program must end: the image could not be opened (its loader's message has
    // been shown). Needs a QApplication.
    bool InitInstance(const QStringList& arguments);

    void OnAppAbout();

    CBrimbleDoc* Document() const { return document_.get(); }
    CDocManager* DocManager() const { return docManager_.get(); }
    CMainFrame* MainFrame() const { return mainFrame_.get(); }

private:
    CPrompt& prompt_;
    std::unique_ptr<CBrimbleDoc> document_;
    std::unique_ptr<CDocManager> docManager_;
    std::unique_ptr<CMainFrame> mainFrame_;
};
