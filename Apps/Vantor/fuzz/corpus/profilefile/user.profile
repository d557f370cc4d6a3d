{
    "data": {
        "User": {
            "childorder": [
                "Name",
                "DefaultPlayBackPosition",
                "TrackEndWarningTime",
                "OnAirMode",
                "LockPlayingDeck",
                "NeedleLock",
                "KeyDisplayMode",
                "ColorizeKey",
                "QuantizeToGrid",
                "QuantizeEnabled",
                "LoopOutMode",
                "CueToLoopIn",
                "SyncMode",
                "SyncButtonAction",
                "PitchBendAction",
                "BpmTolerance",
                "KeyCompatibility",
                "DefaultSpeedRange",
                "DefaultLoopSize",
                "BPMRange",
                "PlayerColor1A",
                "PlayerColor1B",
                "PlayerColor2A",
                "PlayerColor2B",
                "PlayerColor3A",
                "PlayerColor3B",
                "PlayerColor4A",
                "PlayerColor4B",
                "PlayerColor1",
                "PlayerColor2",
                "PlayerColor3",
                "PlayerColor4",
                "TimeDisplayMode",
                "PadLock",
                "DisplayFileName",
                "RemoteStartStop",
                "PausedHotCueBehaviour",
                "PlatterMode",
                "Product"
            ],
            "children": {
                "BPMRange": {
                    "string": "78-155",
                    "type": 4
                },
                "BpmTolerance": {
                    "string": "±3",
                    "type": 4
                },
                "ColorizeKey": {
                    "state": true,
                    "type": 1
                },
                "CueToLoopIn": {
                    "state": false,
                    "type": 1
                },
                "DefaultLoopSize": {
                    "string": "4",
                    "type": 4
                },
                "DefaultPlayBackPosition": {
                    "string": "Cue Position",
                    "type": 4
                },
                "DefaultSpeedRange": {
                    "string": "±8",
                    "type": 4
                },
                "DisplayFileName": {
                    "state": false,
                    "type": 1
                },
                "KeyCompatibility": {
                    "string": "Compatible",
                    "type": 4
                },
                "KeyDisplayMode": {
                    "string": "Standard",
                    "type": 4
                },
                "LockPlayingDeck": {
                    "string": "Off",
                    "type": 4
                },
                "LoopOutMode": {
                    "string": "Off",
                    "type": 4
                },
                "Name": {
                    "string": "My Profile 1",
                    "type": 8
                },
                "NeedleLock": {
                    "state": true,
                    "type": 1
                },
                "OnAirMode": {
                    "state": false,
                    "type": 1
                },
                "PadLock": {
                    "state": false,
                    "type": 1
                },
                "PausedHotCueBehaviour": {
                    "state": true,
                    "type": 1
                },
                "PitchBendAction": {
                    "string": "Pitch Bend",
                    "type": 4
                },
                "PlatterMode": {
                    "state": false,
                    "type": 1
                },
                "PlayerColor1": {
                    "color": "#ff2b84ef",
                    "type": 16
                },
                "PlayerColor1A": {
                    "color": "#ff02c63e",
                    "type": 16
                },
                "PlayerColor1B": {
                    "color": "#ff2b84ef",
                    "type": 16
                },
                "PlayerColor2": {
                    "color": "#ff2b84ef",
                    "type": 16
                },
                "PlayerColor2A": {
                    "color": "#ff02c63e",
                    "type": 16
                },
                "PlayerColor2B": {
                    "color": "#ff2b84ef",
                    "type": 16
                },
                "PlayerColor3": {
                    "color": "#ff02c63e",
                    "type": 16
                },
                "PlayerColor3A": {
                    "color": "#ff02c63e",
                    "type": 16
                },
                "PlayerColor3B": {
                    "color": "#ff2b84ef",
                    "type": 16
                },
                "PlayerColor4": {
                    "color": "#ff02c63e",
                    "type": 16
                },
                "PlayerColor4A": {
                    "color": "#ff02c63e",
                    "type": 16
                },
                "PlayerColor4B": {
                    "color": "#ff2b84ef",
                    "type": 16
                },
                "Product": {
                    "string": "RVP4000/M",
                    "type": 4
                },
                "QuantizeEnabled": {
                    "state": false,
                    "type": 1
                },
                "QuantizeToGrid": {
                    "string": "1",
                    "type": 4
                },
                "RemoteStartStop": {
                    "state": true,
                    "type": 1
                },
                "SyncButtonAction": {
                    "string": "Toggle",
                    "type": 4
                },
                "SyncMode": {
                    "string": "Beat",
                    "type": 4
                },
                "TimeDisplayMode": {
                    "state": true,
                    "type": 1
                },
                "TrackEndWarningTime": {
                    "type": 0,
                    "value": 30
                }
            }
        }
    },
    "info": {
        "version": ""
    }
}
