// A library with no music folders that notes every folder it is asked to add.
import QtQuick

QtObject {
    property var folders: []
    property var folderKeys: []
    property var added: []
    signal saveFailed(string message)
    function addFolder(p) { added = added.concat([p]) }
    function removeFolder(k) {}
}
