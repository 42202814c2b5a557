CREATE TABLE gold.labelled (
    a integer,
    "B" text
);
ALTER TABLE ONLY gold.labelled ALTER COLUMN a SET (pg_attver=N);
ALTER TABLE ONLY gold.labelled ALTER COLUMN "B" SET (pg_attver=N);
COMMENT ON COLUMN gold.labelled.a IS 'plain';
SECURITY LABEL FOR relgraft_test ON TABLE gold.labelled IS 'table secret';
SECURITY LABEL FOR relgraft_test ON COLUMN gold.labelled."B" IS 'column''s secret';
