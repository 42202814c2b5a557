CREATE TABLE gold.commented (
    a integer,
    "B" text
);
ALTER TABLE ONLY gold.commented ALTER COLUMN a SET (pg_attver=N);
ALTER TABLE ONLY gold.commented ALTER COLUMN "B" SET (pg_attver=N);

ALTER TABLE ONLY gold.commented ENABLE ROW LEVEL SECURITY;

ALTER TABLE ONLY gold.commented FORCE ROW LEVEL SECURITY;
COMMENT ON TABLE gold.commented IS E'it''s a C:\\path';
COMMENT ON COLUMN gold.commented."B" IS E'x\\''; DROP TABLE gold.commented; --';
