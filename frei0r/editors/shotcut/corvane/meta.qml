// Corvane in Shotcut's filter list: the frei0r filter "corvane".
import QtQuick 2.2
import org.shotcut.qml 1.0

Metadata {
    type: Metadata.Filter
    name: qsTr('Reduce Noise: Corvane')
    keywords: qsTr('denoise grain tape vhs wavelet') + ' reduce noise: corvane'
    objectName: 'corvane'
    mlt_service: 'frei0r.corvane'
    qml: 'ui.qml'
}
