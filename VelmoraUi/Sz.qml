// The type scale: the steps the notices use so far.
pragma Singleton
import QtQuick

QtObject {
    readonly property int t13: 13
    readonly property int t14: t13
    readonly property int t15: 15
}
