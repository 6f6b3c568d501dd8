#pragma once
// The two documents with which the driver describes itself to 1C, and the fixed texts
// that go into them.

#include <QString>

namespace MDriverDocuments {

// "1.0.1.23 (4632)": the component version and its build number.
QString versionText();

// Texts shown to users, in the language of the loaded catalogue.
QString driverName();
QString driverDescription();
QString equipmentType();
QString testSuccessText();
QString documentationAddress();
QString downloadAddress();

// The component log's folder as users see it: absolute, with the platform's separators
// and one separator at the end.
QString logFolderForUsers();

// The DriverDescription document. Every value is XML-escaped and the template is filled
// in one pass, so a value holding "&", a quote or "%2" cannot change the document.
QString descriptionDocument(bool aLogEnabled, const QString& aLogFolder);

// The Settings document from which 1C builds the driver's settings form; made once.
const QString& parametersDocument();

// The same document for the given log folder (made fresh; parametersDocument() uses the
// component's own log folder).
QString makeParametersDocument(const QString& aLogFolder);

} // namespace MDriverDocuments
