#pragma once

#include <QDialog>

#include <string>
#include <vector>

class QComboBox;

// The single-sign-on picker "Orvanta沙盒单点登录": the entries' names in the order given, the last one
// chosen beforehand. Its button first minimises the dialog, then accepts it.
class SsoDlg : public QDialog
{
    Q_OBJECT
public:
    // `names` are in the program's character set.
    explicit SsoDlg(const std::vector<std::string>& names, QWidget* parent = nullptr);

    // The chosen name (the list's text), after the dialog was accepted.
    std::u16string ChosenName() const;

private:
    void OnLogin();

    QComboBox* m_names;
};
