CREATE TABLE gold.people OF gold.person (
    name NOT NULL
);
ALTER TABLE ONLY gold.people ALTER COLUMN name SET (pg_attver=N);
ALTER TABLE ONLY gold.people ALTER COLUMN age SET (pg_attver=N);
ALTER TABLE ONLY gold.people ALTER COLUMN age SET DEFAULT 18;
