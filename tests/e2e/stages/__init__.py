"""The end-to-end suite's stages, one module each. A stage is `run(suite)`, named by its NAME;
run_suite.py runs them in their order on one harness.Suite."""
