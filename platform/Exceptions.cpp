#include "Exceptions.h"

#include "RunContext.h"

#include <cstring>

void CException::ReportError(const CRunContext &context) const {
    context.UserInterface().ShowError(m_strMessage);
}

CFileException CFileException::FromErrno(const char *action, const std::string &path, int error) {
    return CFileException(std::string(action) + " " + path + ": " + std::strerror(error));
}
