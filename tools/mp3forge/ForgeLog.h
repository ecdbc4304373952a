#pragma once

#include <QString>

namespace korvanet::forge {

// One line per event to stderr and to Mp3Forge.log in the program folder.
class ForgeLog
{
public:
    explicit ForgeLog(QString programFolder) : m_folder(std::move(programFolder)) {}
    void line(const QString &text) const;

private:
    QString m_folder;
};

} // namespace korvanet::forge
