#include "Exceptions.h"

#include "UserInterface.h"

#include <cstring>

void CException::ReportError() const {
    CurrentUserInterface().ShowError(m_strMessage);
}

CFileException CFileException::FromErrno(const char *action, const std::string &path, int error) {
    return CFileException(std::string(action) + " " + path + ": " + std::strerror(error));
}
