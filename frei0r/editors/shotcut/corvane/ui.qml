// The controls of the Corvane filter in Shotcut. Each slider shows a setting
// on the settings dialog's own scale, from its minimumValue to its
// maximumValue; the frei0r parameter that its objectName names runs from 0
// to 1 for the values scaleLow to scaleHigh. Each check box sets the switch
// that its objectName names. The passes and temporal boxes set their
// parameters to the value at the chosen entry of their lists of values.
import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12
import Shotcut.Controls 1.0 as Shotcut

Item {
    id: root

    property var sliders: [lumaSlider, colorSlider, spotSlider, sharpSlider]
    property var switches: [vhsBox, dynamicBox, autoBox]
    property var choices: [passesBox, temporalBox]
    // The frei0r filter's defaults (the fixed start), on the sliders' scales
    // (passes and temporal: their frei0r values, one pass, off); switches are off.
    property var defaults: ({'luma level': 10, 'color level': 0, 'spot size': 1, 'sharpness': 1, 'passes': 0, 'temporal': 0})
    // Set while the controls show the filter, so that they do not write back.
    property bool blockUpdate: false

    function frei0rValue(slider) {
        return (slider.value - slider.scaleLow) / (slider.scaleHigh - slider.scaleLow);
    }

    // Rounded to a millionth, and a hair above: the spin box cuts its value
    // at its decimals, and 1.15 comes back from the frei0r scale as 1.1499999.
    function shownValue(slider) {
        var shown = slider.scaleLow + filter.getDouble(slider.objectName) * (slider.scaleHigh - slider.scaleLow);
        return Math.round(shown * 1e6) / 1e6 + 1e-9;
    }

    function setControls() {
        blockUpdate = true;
        for (var i = 0; i < sliders.length; ++i)
            sliders[i].value = shownValue(sliders[i]);
        for (var j = 0; j < switches.length; ++j)
            switches[j].checked = filter.getDouble(switches[j].objectName) >= 0.5;
        for (var k = 0; k < choices.length; ++k)
            choices[k].currentIndex = choiceIndex(choices[k], filter.getDouble(choices[k].objectName));
        blockUpdate = false;
    }

    // The entry of a list whose value is nearest to the parameter's.
    function choiceIndex(box, value) {
        var best = 0;
        for (var i = 1; i < box.values.length; ++i)
            if (Math.abs(box.values[i] - value) < Math.abs(box.values[best] - value))
                best = i;
        return best;
    }

    function setParameter(name, value) {
        if (!blockUpdate)
            filter.set(name, value);
    }

    function parameterNames() {
        var names = [];
        for (var i = 0; i < sliders.length; ++i)
            names.push(sliders[i].objectName);
        for (var j = 0; j < switches.length; ++j)
            names.push(switches[j].objectName);
        for (var k = 0; k < choices.length; ++k)
            names.push(choices[k].objectName);
        return names;
    }

    // Set on the filter itself: a slider's steps must not round them.
    function setDefaults() {
        for (var i = 0; i < sliders.length; ++i) {
            var slider = sliders[i];
            filter.set(slider.objectName, (defaults[slider.objectName] - slider.scaleLow) / (slider.scaleHigh - slider.scaleLow));
        }
        for (var j = 0; j < switches.length; ++j)
            filter.set(switches[j].objectName, 0);
        for (var k = 0; k < choices.length; ++k)
            filter.set(choices[k].objectName, defaults[choices[k].objectName]);
    }

    width: 350
    height: 310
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
            onValueChanged: root.setParameter(objectName, frei0rValue(lumaSlider))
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
            onValueChanged: root.setParameter(objectName, frei0rValue(colorSlider))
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
            onValueChanged: root.setParameter(objectName, frei0rValue(spotSlider))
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
            stepSize: 0.05
            decimals: 2
            onValueChanged: root.setParameter(objectName, frei0rValue(sharpSlider))
        }

        CheckBox {
            id: vhsBox

            objectName: 'VHS processing'
            text: qsTr('VHS Processing')
            Layout.columnSpan: 2
            onCheckedChanged: root.setParameter(objectName, checked ? 1 : 0)
        }

        CheckBox {
            id: dynamicBox

            objectName: 'dynamic reduction'
            text: qsTr('Dynamic Reduction')
            Layout.columnSpan: 2
            onCheckedChanged: root.setParameter(objectName, checked ? 1 : 0)
        }

        CheckBox {
            id: autoBox

            objectName: 'auto'
            text: qsTr('Auto (settings suggested for the first frames)')
            Layout.columnSpan: 2
            onCheckedChanged: root.setParameter(objectName, checked ? 1 : 0)
        }

        Label {
            text: qsTr('Passes')
            Layout.alignment: Qt.AlignRight
        }

        ComboBox {
            id: passesBox

            property var values: [0, 0.5, 1]
            objectName: 'passes'
            Layout.fillWidth: true
            model: [qsTr('1 pass'), qsTr('4 passes (cleaner, slower)'), qsTr('16 passes (cleanest, slowest)')]
            onActivated: root.setParameter(objectName, values[currentIndex])
        }

        Label {
            text: qsTr('Temporal')
            Layout.alignment: Qt.AlignRight
        }

        ComboBox {
            id: temporalBox

            property var values: [0, 0.333333, 0.666667, 1]
            objectName: 'temporal'
            Layout.fillWidth: true
            model: [qsTr('0 (off)'), qsTr('1 past frame (cleaner, slower)'), qsTr('2 past frames'), qsTr('3 past frames (cleanest, slowest)')]
            onActivated: root.setParameter(objectName, values[currentIndex])
        }

        Item {
            Layout.columnSpan: 2
            Layout.fillHeight: true
        }
    }
}
