import ulvoAssignments 1.0

MidiAssignment {
}
