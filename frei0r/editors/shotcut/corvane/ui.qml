// The controls of the Corvane filter in Shotcut. Each slider shows a setting
// on the settings dialog's own scale, from its minimumValue to its
// maximumValue; the frei0r parameter that its objectName names runs from 0
// to 1 for the values scaleLow to scaleHigh. Each check box sets the switch
// that its objectName names.
import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12
import Shotcut.Controls 1.0 as Shotcut

Item {
    id: root

    property var sliders: [lumaSlider, colorSlider, spotSlider, sharpSlider]
    property var switches: [vhsBox, dynamicBox, autoBox]

    function frei0rValue(slider) {
        return (slider.value - slider.scaleLow) / (slider.scaleHigh - slider.scaleLow);
    }

    function shownValue(slider) {
        return slider.scaleLow + filter.getDouble(slider.objectName) * (slider.scaleHigh - slider.scaleLow);
    }

    function setControls() {
        for (var i = 0; i < sliders.length; ++i)
            sliders[i].value = shownValue(sliders[i]);
        for (var j = 0; j < switches.length; ++j)
            switches[j].checked = filter.getDouble(switches[j].objectName) >= 0.5;
    }

    function parameterNames() {
        var names = [];
        for (var i = 0; i < sliders.length; ++i)
            names.push(sliders[i].objectName);
        for (var j = 0; j < switches.length; ++j)
            names.push(switches[j].objectName);
        return names;
    }

    // The frei0r filter's defaults: luma 20, colour 48, 5 levels, sharpness 1.15.
    function setDefaults() {
        lumaSlider.value = 20;
        colorSlider.value = 48;
        spotSlider.value = 5;
        sharpSlider.value = 1.15;
        for (var j = 0; j < switches.length; ++j)
            switches[j].checked = false;
    }

    width: 350
    height: 250
    Component.onCompleted: {
        if (filter.isNew) {
            setDefaults();
            filter.savePreset(parameterNames());
        }
        setControls();
    }

    GridLayout {
        columns: 2
        anchors.fill: parent
        anchors.margins: 8

        Label {
            text: qsTr('Preset')
            Layout.alignment: Qt.AlignRight
        }

        Shotcut.Preset {
            parameters: parameterNames()
            onPresetSelected: setControls()
        }

        Label {
            text: qsTr('Luma')
            Layout.alignment: Qt.AlignRight
        }

        Shotcut.SliderSpinner {
            id: lumaSlider

            property real scaleLow: 0
            property real scaleHigh: 64
            objectName: 'luma level'
            minimumValue: 0
            maximumValue: 64
            onValueChanged: filter.set(objectName, frei0rValue(lumaSlider))
        }

        Label {
            text: qsTr('Color')
            Layout.alignment: Qt.AlignRight
        }

        Shotcut.SliderSpinner {
            id: colorSlider

            property real scaleLow: 0
            property real scaleHigh: 64
            objectName: 'color level'
            minimumValue: 0
            maximumValue: 64
            onValueChanged: filter.set(objectName, frei0rValue(colorSlider))
        }

        Label {
            text: qsTr('Spot Size')
            Layout.alignment: Qt.AlignRight
        }

        Shotcut.SliderSpinner {
            id: spotSlider

            property real scaleLow: 0
            property real scaleHigh: 6
            objectName: 'spot size'
            minimumValue: 1
            maximumValue: 6
            onValueChanged: filter.set(objectName, frei0rValue(spotSlider))
        }

        Label {
            text: qsTr('Sharp')
            Layout.alignment: Qt.AlignRight
        }

        Shotcut.SliderSpinner {
            id: sharpSlider

            property real scaleLow: 0.5
            property real scaleHigh: 2
            objectName: 'sharpness'
            minimumValue: 0.5
            maximumValue: 2
            stepSize: 0.01
            decimals: 2
            onValueChanged: filter.set(objectName, frei0rValue(sharpSlider))
        }

        CheckBox {
            id: vhsBox

            objectName: 'VHS processing'
            text: qsTr('VHS Processing')
            Layout.columnSpan: 2
            onCheckedChanged: filter.set(objectName, checked ? 1 : 0)
        }

        CheckBox {
            id: dynamicBox

            objectName: 'dynamic reduction'
            text: qsTr('Dynamic Reduction')
            Layout.columnSpan: 2
            onCheckedChanged: filter.set(objectName, checked ? 1 : 0)
        }

        CheckBox {
            id: autoBox

            objectName: 'auto'
            text: qsTr('Auto (settings suggested for the first frames)')
            Layout.columnSpan: 2
            onCheckedChanged: filter.set(objectName, checked ? 1 : 0)
        }

        Item {
            Layout.columnSpan: 2
            Layout.fillHeight: true
        }
    }
}
