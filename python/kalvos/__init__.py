"""The Kalvos SDK: parametric engineering web apps on the Kalvos platform."""
